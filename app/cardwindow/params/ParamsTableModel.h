#pragma once

#include "card/CardParameter.h"
#include "comms/async/FuturePtr.h"
#include "comms/async/FutureThen.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <string>
#include <vector>

class CardParamsAccessor;

// One row per card parameter: its name, its value with units, and an empty column. While active
// it reads every value again 300 ms after each read has been handled; an edited value is written
// to the card at once, the GUI thread waiting for the write. A failed read shows its error in a
// box, once for as long as the reads keep failing with the same text.
class ParamsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 300;
    static constexpr int NameColumn = 0;
    static constexpr int ValueColumn = 1;
    static constexpr int ColumnCount = 3;

    // Not owned: the accessor must outlive the model. Starts active, reading at once.
    ParamsTableModel(CardParamsAccessor* accessor, QObject* parent);
    ~ParamsTableModel() override;

    // Inactive: no new read is scheduled (one already running still updates the cache).
    // Active: reads at once.
    void SetActive(bool active);

    const CardParamsVec& Params() const { return m_params; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    void RefreshValues();
    void HandleParamValuesGathered(FuturePtr<std::vector<std::string>>::type fut);

private:
    bool IsParamRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < m_params.size(); }
    bool HasValue(int row) const { return row >= 0 && static_cast<std::size_t>(row) < m_valueTexts.size(); }
    void NotifyChangedValues(const std::vector<std::string>& oldTexts);
    // Shows the failure's box unless the read before failed with the very same text.
    void ReportFailure(const QString& text);

    CardParamsAccessor* m_accessor;
    const CardParamsVec& m_params;
    QTimer m_refreshTimer;
    bool m_active = true;
    bool m_timeoutSeen = false;
    // The text of the box shown for the last read, while reads keep failing with it; empty once a
    // read succeeds or fails silently.
    QString m_shownFailure;
    std::vector<std::string> m_valueTexts;
    FutureThen m_futureThen; // destroyed first: no delivery reaches a model being torn down
};
