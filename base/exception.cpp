/*
 * Stores failure texts by value in a base exception and hands them out through what(); the derived
 * types pass message, line and tag down and keep their extra data themselves. Line and tag end at
 * the base constructors, which drop them.
 */
#include "base/exception.h"

#include <utility>

TQException::TQException(std::string message, int /*line*/, std::string /*tag*/)
    : message_(std::move(message)) {}

TQException::TQException(std::string message, std::string option, int /*line*/, std::string /*tag*/)
    : message_(std::move(message)), option_(std::move(option)) {}

TQException::TQException(TQException const& other, int /*line*/, std::string /*tag*/)
    : std::exception(other), message_(other.message_), option_(other.option_) {}

TQException::~TQException() = default;

const char* TQException::what() const noexcept {
    return message_.c_str();
}

// Uses the base constructor without an option, so GetOption() starts out empty here.
TQException1I::TQException1I(std::string message, unsigned int value, int line, std::string tag)
    : TQException(std::move(message), line, std::move(tag)), value_(value) {}

TQException1I::~TQException1I() = default;

TQException2T::TQException2T(std::string message, std::string first, std::string second, int line,
                             std::string tag)
    : TQException(std::move(message), line, std::move(tag)), first_(std::move(first)),
      second_(std::move(second)) {}

TQException2T::~TQException2T() = default;

// The prefix is part of the stored text: "no key" makes what() return "(SSL) no key".
TQException_SSL::TQException_SSL(std::string message, int line, std::string tag)
    : TQException("(SSL) " + message, line, std::move(tag)) {}

TQException_SSL::~TQException_SSL() = default;
