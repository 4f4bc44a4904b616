// The library's one failure channel. Every subsystem throws TQException (or one
// of its three subclasses); every catch site of the library catches this type.
// The classes are small value objects and may be used from any thread.
//
// Every constructor takes, behind its own arguments, a source line and a source
// tag (defaults 0 and "n.a."). Neither is stored: they only let a throw site
// say where it stands. Throw sites pass __LINE__ and "src".
#pragma once

#include <exception>
#include <string>

class TQException : public std::exception {
public:
    // Message text as given; the option text stays empty.
    explicit TQException(std::string message, int line = 0, std::string tag = "n.a.");
    // Message text and option text.
    TQException(std::string message, std::string option, int line = 0, std::string tag = "n.a.");
    // Copies message and option text; with its defaults this is the copy constructor.
    TQException(TQException const& other, int line = 0, std::string tag = "n.a.");
    TQException& operator=(TQException const&) = default;
    ~TQException() override;

    // The message text; never null, valid while the object lives.
    const char* what() const noexcept override;
    std::string& GetOption() { return option_; }

private:
    std::string message_;
    std::string option_;
};

// Adds one unsigned value: the reader's character position at which it failed.
class TQException1I : public TQException {
public:
    TQException1I(std::string message, unsigned int value, int line = 0, std::string tag = "n.a.");
    TQException1I(TQException1I const&) = default;
    TQException1I& operator=(TQException1I const&) = default;
    ~TQException1I() override;

    unsigned int& GetI1() { return value_; }

private:
    unsigned int value_;
};

// Adds two texts; offered to applications, thrown by nothing in the library.
class TQException2T : public TQException {
public:
    TQException2T(std::string message, std::string first, std::string second, int line = 0,
                  std::string tag = "n.a.");
    TQException2T(TQException2T const&) = default;
    TQException2T& operator=(TQException2T const&) = default;
    ~TQException2T() override;

    std::string& GetS1() { return first_; }
    std::string& GetS2() { return second_; }

private:
    std::string first_;
    std::string second_;
};

// Its message text is "(SSL) " followed by the message.
class TQException_SSL : public TQException {
public:
    explicit TQException_SSL(std::string message, int line = 0, std::string tag = "n.a.");
    TQException_SSL(TQException_SSL const&) = default;
    TQException_SSL& operator=(TQException_SSL const&) = default;
    ~TQException_SSL() override;
};
