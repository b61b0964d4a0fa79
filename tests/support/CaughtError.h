#pragma once

#include <gtest/gtest.h>
#include <optional>
#include <string>

// Runs f and returns a copy of the E it throws; fails the test when it throws nothing.
// An error of another type escapes, which fails the test too.
template <typename E, typename F>
std::optional<E> CaughtError(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "no error was raised";
    return std::nullopt;
}

// The text of the E that f throws, or "" (with a test failure) when it throws nothing.
template <typename E, typename F>
std::string ErrorText(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error was raised";
    return std::string();
}

// The text of a std::exception that f throws and that is not a Typed: for errors that must
// arrive as plain exceptions, without their own type.
template <typename Typed, typename F>
std::string PlainErrorText(F&& f)
{
    try {
        f();
    } catch (const Typed&) {
        ADD_FAILURE() << "the error kept its type";
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error was raised";
    return std::string();
}
