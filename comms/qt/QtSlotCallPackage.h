#pragma once

#include <QGenericArgument>
#include <QObject>
#include <array>
#include <string>

// One call of a named slot packed to be made later: the target, the bare method name and up to
// ten arguments, each copied through Qt's metatype registry and owned by the package. The
// argument list ends at the first empty place. The package does not watch its target; its holder
// must not invoke it once the target is gone.
class QtSlotCallPackage {
public:
    static constexpr int MaxArguments = 10;

    // Throws std::runtime_error for an argument whose type Qt does not know.
    QtSlotCallPackage(QObject* target, const std::string& method, QGenericArgument arg0 = QGenericArgument(),
                      QGenericArgument arg1 = QGenericArgument(), QGenericArgument arg2 = QGenericArgument(),
                      QGenericArgument arg3 = QGenericArgument(), QGenericArgument arg4 = QGenericArgument(),
                      QGenericArgument arg5 = QGenericArgument(), QGenericArgument arg6 = QGenericArgument(),
                      QGenericArgument arg7 = QGenericArgument(), QGenericArgument arg8 = QGenericArgument(),
                      QGenericArgument arg9 = QGenericArgument());
    QtSlotCallPackage(const QtSlotCallPackage& other);
    QtSlotCallPackage& operator=(const QtSlotCallPackage& other);
    ~QtSlotCallPackage();

    // Calls the slot with automatic connection: directly on the target's thread, queued elsewhere.
    void Invoke() const;

    QObject* Target() const { return m_target; }
    const std::string& Method() const { return m_method; }

    void Swap(QtSlotCallPackage& other) noexcept;

private:
    // Stores a registry copy of `value` in `place`; throws when the type is unknown.
    void CopyInto(int place, const std::string& typeName, const void* value);
    void DestroyValues() noexcept;

    QObject* m_target;
    std::string m_method;
    std::array<std::string, MaxArguments> m_typeNames;
    std::array<void*, MaxArguments> m_values;
};
