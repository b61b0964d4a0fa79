#pragma once

#include "comms/async/FuturePtr.h"
#include "comms/async/FutureThen.h"
#include "comms/qt/FutureSlotTypeName.h"

#include <QByteArray>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <string>
#include <utility>

namespace FutureSlotDetail {

// Registers FuturePtr<T>::type under its alias at the first delivery and returns the alias as Qt
// normalises it, or an empty name when the registry does not resolve the alias to that type.
// Qt 6 reports the canonical name for an id, which no slot declares, so the alias is used itself.
template <typename T>
QByteArray RegisteredSlotTypeName()
{
    static std::atomic<int> typeId{0};
    int id = typeId.load();
    if (id == 0) {
        // Safe on several threads at once: the registry gives every caller the one id.
        id = qRegisterMetaType<typename FuturePtr<T>::type>(FutureSlotTypeName<T>::value);
        typeId.store(id);
    }
    const QByteArray alias = QMetaObject::normalizedType(FutureSlotTypeName<T>::value);
    if (QMetaType::fromName(alias).id() != id)
        return QByteArray();
    return alias;
}

} // namespace FutureSlotDetail

// Hands a finished future to the slot `slot` (bare method name) of `object`. Called from a
// worker thread, the call is queued and the slot runs on the object's thread; it shares the one
// future with the queued call and takes the result or the error with get().
template <typename T>
void CallSlotWithFuture(boost::future<T>& future, QObject* object, const char* slot)
{
    typename FuturePtr<T>::type shared = boost::make_shared<boost::future<T>>(std::move(future));
    const QByteArray typeName = FutureSlotDetail::RegisteredSlotTypeName<T>();
    if (typeName.isEmpty()) {
        qCritical("Calling method %s the argument type is not declared (use Q_DECLARE_METATYPE).", slot);
        return;
    }
    QMetaObject::invokeMethod(object, slot, Qt::AutoConnection, QGenericArgument(typeName.constData(), &shared));
}

// Delivers the future of work started on the GUI thread to a named slot once it has finished,
// without waiting for it. Work abandoned before it finished (a broken promise) is never
// delivered, nor is anything once `runner` has been destroyed.
template <typename T>
void ThenCallSlot(FutureThen& runner, boost::future<T>& future, QObject* object, const char* slot)
{
    const std::string slotName(slot);
    boost::function<void(boost::future<T>&)> deliver = [object, slotName](boost::future<T>& finished) {
        CallSlotWithFuture<T>(finished, object, slotName.c_str());
    };
    runner.Then<T, void>(future, deliver);
}
