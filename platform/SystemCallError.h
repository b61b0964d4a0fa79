#pragma once

#include <stdexcept>
#include <string>

// A failed system call: the operation's text followed by " (error-code N)" with errno.
class SystemCallError : public std::runtime_error {
public:
    SystemCallError(const std::string& operation, int errorNumber);

    int ErrorNumber() const { return errorNumber; }

    // " (error-code N)"
    static std::string Suffix(int errorNumber);

private:
    int errorNumber;
};
