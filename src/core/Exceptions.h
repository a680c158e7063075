// The failures of the program: every one carries a message text and derives from
// Exception. Handlers catch none of them; the class library's dispatch point shows
// each in the error box.
#pragma once

#include <exception>
#include <string>

// Messages are byte strings in the system code page (file names are bytes).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// "Cannot open file "%s". %s"
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// "Cannot create file "%s". %s"
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// "Stream read error": reading stopped short after the file was opened.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// "Stream write error": writing stopped short (the disk is full, say).
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// "Out of memory": a file or text that cannot be held in memory.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// "Text exceeds memo capacity": replacing the whole text beyond the capacity.
class EMemoCapacity : public Exception {
public:
    EMemoCapacity() : Exception("Text exceeds memo capacity") {}
};

// A layout description that cannot be read; the message names the line.
class ELayoutError : public Exception {
public:
    using Exception::Exception;
};
