#pragma once

#include "card/IUpdateableFromSnapshot.h"
#include "card/IoVectorPair.h"
#include "card/KorvanelDate.h"
#include "card/KorvanelIoDirection.h"
#include "card/KorvanelScalingProfile.h"
#include "ui_IoPointWidget.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KorvanelCommsCommon;
class ModbusMasterDatalink;

// One IO point of the card as a row of the details: name, label, scaling profile, value, the
// master controller's references, the output override and the optional groups (offset, part
// number, calibration date, long-term statistics, notes). The first snapshot fills the static
// fields; later ones only the value, override and statistics. Clicking a field edits it on the
// card, the GUI thread waiting for the card.
class IoPointWidget : public QWidget, public IUpdateableFromSnapshot {
    Q_OBJECT
public:
    // direction 0 input, 1 output; index counted from 0 within the direction.
    IoPointWidget(ModbusMasterDatalink* modbus, int direction, unsigned index, QWidget* parent);
    ~IoPointWidget() override;

    // Throws "Invalid IO direction" for a direction other than 0 or 1, and std::out_of_range for
    // a snapshot whose arrays do not reach this point.
    void UpdateFromSnapshot(const CardSnapshot& snapshot) override;

    // Shows rows just made, once they show their first texts, so that each is laid out once as
    // it is shown. Their captions and names are measured once for all of them: every row has the
    // same ones, in the same font.
    static void ShowNewRows(const std::vector<IoPointWidget*>& rows);

signals:
    // The user changed what the row shows (an edit on the card, every item shown): its new
    // layout requests are waiting.
    void ChangedByTheUser();

protected:
    bool event(QEvent* event) override;

private slots:
    void on_labelLabel_Clicked();
    void on_partNumLabel_Clicked();
    void on_scalingLabel_Clicked();
    void on_valueLabel_Clicked();
    void on_offsetLabel_Clicked();
    void on_lowerLimitLabel_Clicked();
    void on_upperLimitLabel_Clicked();
    void on_overrideValueLabel_Clicked();
    void on_overrideActiveLabel_Clicked();
    void on_warningLabel_linkActivated(QString link);
    void on_calibDateLabel_Clicked();
    void on_longTermResetButton_clicked();
    void on_ioNotesLabel_Clicked();
    void on_showAllItemsLink_linkActivated(QString link);

private:
    template <typename T>
    const T& SelectByDirection(const IoVectorPair<T>& pair, Korvanel::IoDirection direction, unsigned index) const;

    // What the row's font asks of the widths of its captions and its name.
    struct FixedColumns {
        int captions = 0;
        int name = 0;
    };
    // The row's captions, lined up in one column.
    std::array<QLabel*, 10> Captions() const;
    FixedColumns MeasureFixedColumns() const;
    // Captions lined up and the name as wide as its texts, in the font the row is shown in.
    void FitFixedColumns(const FixedColumns& columns);
    void UpdateStaticFields(const CardSnapshot& snapshot);
    void UpdateDynamicFields(const CardSnapshot& snapshot);
    void UpdateOverrideState(bool active);

    void RebuildScalingProfiles(const CardSnapshot& snapshot);
    QString GetScalingProfileName() const;
    QString UnitAbbreviation() const;
    QString BuildMasterReference() const;
    void UpdateScalingDisplay();
    void SetOffsetLabel(double offset);
    static QString FormatDuration(unsigned seconds);
    void ShowCalibrationDate(const Korvanel::Date& date);

    // Builds the command layer over the datalink and runs the card traffic of one edit; any
    // standard error ends it with a warning made of the prefix and the error's text. Either way the
    // row tells that it changed.
    void RunCardEdit(const QString& failurePrefix, const std::function<void(KorvanelCommsCommon&)>& edit);
    void EditLimit(const QString& prompt, ClickableLabel* field, bool lower);
    void ShowInformation(const QString& text);

    Ui_IoPointWidget ui;
    ModbusMasterDatalink* m_modbus;
    Korvanel::IoDirection m_direction;
    unsigned m_ioIndex;
    QColor m_rowColour;
    unsigned m_masterRefNumber = 0;
    ScalingProfileMap m_scalingProfiles;
    unsigned m_scalingProfileId = 0;
    QDate m_calibrationDate;
    bool m_notesSupported = false;
    // Fitted to the font it has now; measured again if it changes.
    bool m_fitted = false;
    FixedColumns m_fixedColumns;
};
