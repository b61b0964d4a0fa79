#pragma once

#include <string>
#include <vector>

// The name under which FuturePtr<T>::type is registered with Qt for delivery to a named slot.
// Each name must normalise to the parameter type that the receiving slot declares. A layer that
// delivers a future of its own type adds a specialisation beside that type's slot.
template <typename T>
struct FutureSlotTypeName;

template <>
struct FutureSlotTypeName<void> {
    static constexpr const char* value = "FuturePtr<void>::type";
};

template <>
struct FutureSlotTypeName<std::vector<std::string>> {
    static constexpr const char* value = "FuturePtr< std::vector<std::string> >::type";
};
