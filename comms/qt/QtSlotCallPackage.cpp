/*
 * Keeps a deferred slot call whose arguments are owned deep copies. Each argument is copied
 * through the Qt metatype named in its QGenericArgument, and the name and pointer are kept side by
 * side so the same metatype can copy or destroy it later. Copying the package copies every
 * argument again, and assignment copies first and then swaps. Invoke rebuilds the argument list
 * from the stored names and pointers.
 */
#include "comms/qt/QtSlotCallPackage.h"

#include <QMetaObject>
#include <QMetaType>
#include <stdexcept>

QtSlotCallPackage::QtSlotCallPackage(QObject* target, const std::string& method, QGenericArgument arg0,
                                     QGenericArgument arg1, QGenericArgument arg2, QGenericArgument arg3,
                                     QGenericArgument arg4, QGenericArgument arg5, QGenericArgument arg6,
                                     QGenericArgument arg7, QGenericArgument arg8, QGenericArgument arg9)
    : m_target(target), m_method(method)
{
    m_values.fill(nullptr);
    const std::array<QGenericArgument, MaxArguments> args = {arg0, arg1, arg2, arg3, arg4,
                                                             arg5, arg6, arg7, arg8, arg9};
    try {
        for (int place = 0; place < MaxArguments; ++place) {
            // Places with no data are skipped, defaults included; a null type name becomes an
            // empty name, which Qt does not know, so CopyInto throws.
            if (!args[place].data())
                continue;
            const char* name = args[place].name();
            CopyInto(place, name ? name : "", args[place].data());
        }
    } catch (...) {
        // The destructor does not run for a half-built package: release the copies made so far.
        DestroyValues();
        throw;
    }
}

QtSlotCallPackage::QtSlotCallPackage(const QtSlotCallPackage& other)
    : m_target(other.m_target), m_method(other.m_method)
{
    m_values.fill(nullptr);
    try {
        for (int place = 0; place < MaxArguments; ++place) {
            // A place with no value still takes its name, so both arrays match the source.
            if (other.m_values[place])
                CopyInto(place, other.m_typeNames[place], other.m_values[place]);
            else
                m_typeNames[place] = other.m_typeNames[place];
        }
    } catch (...) {
        DestroyValues();
        throw;
    }
}

QtSlotCallPackage& QtSlotCallPackage::operator=(const QtSlotCallPackage& other)
{
    // The copy is made before anything changes, so a throwing copy leaves this package as it was;
    // the old arguments are destroyed along with copy.
    QtSlotCallPackage copy(other);
    Swap(copy);
    return *this;
}

QtSlotCallPackage::~QtSlotCallPackage()
{
    DestroyValues();
}

void QtSlotCallPackage::Swap(QtSlotCallPackage& other) noexcept
{
    std::swap(m_target, other.m_target);
    m_method.swap(other.m_method);
    m_typeNames.swap(other.m_typeNames);
    m_values.swap(other.m_values);
}

void QtSlotCallPackage::Invoke() const
{
    if (!m_target)
        return;
    std::array<QGenericArgument, MaxArguments> args;
    for (int place = 0; place < MaxArguments; ++place) {
        // Empty places stay default arguments; the pointers handed to Qt point to this package's
        // own copies, which must outlive a direct call.
        if (m_values[place])
            args[place] = QGenericArgument(m_typeNames[place].c_str(), m_values[place]);
    }
    QMetaObject::invokeMethod(m_target, m_method.c_str(), Qt::AutoConnection, QGenericReturnArgument(), args[0],
                              args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9]);
}

void QtSlotCallPackage::CopyInto(int place, const std::string& typeName, const void* value)
{
    const QMetaType type = QMetaType::fromName(typeName.c_str());
    // type.create(value) copy-constructs a new instance; the name and pointer are stored only
    // after it succeeds, so DestroyValues never meets a half-filled place.
    void* copy = type.isValid() ? type.create(value) : nullptr;
    if (!copy)
        throw std::runtime_error("QtSlotCallPackage: invalid type ");
    m_typeNames[place] = typeName;
    m_values[place] = copy;
}

void QtSlotCallPackage::DestroyValues() noexcept
{
    for (int place = 0; place < MaxArguments; ++place) {
        if (!m_values[place])
            continue;
        // The metatype is looked up again by the stored name, the same name that created the copy.
        QMetaType::fromName(m_typeNames[place].c_str()).destroy(m_values[place]);
        m_values[place] = nullptr;
    }
}
