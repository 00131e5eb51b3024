/*
 * Starts a program with its standard input and output on two pipes, and talks to it over the
 * parent's ends of them. The constructor makes the pipes and the process; WriteLine and ReadByte
 * then use them until Wait closes the child's input and collects the exit code. Kill ends in Wait
 * as well, and the destructor kills whatever process the object still owns.
 */
#include "tests/support/child_process.h"

#include <windows.h>

#include <system_error>

namespace valcora::test {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

void Check(bool succeeded, const std::string& action) {
    if (!succeeded) {
        throw std::system_error{static_cast<int>(GetLastError()), std::system_category(), action};
    }
}

struct Pipe {
    Pipe() {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        Check(CreatePipe(&readEnd, &writeEnd, nullptr, 0), "CreatePipe");
        reading.reset(readEnd);
        writing.reset(writeEnd);
    }

    OwnedHandle reading;
    OwnedHandle writing;
};

// CreatePipe makes both ends private to this process. Marking just the child's ends keeps the
// child from holding the writing end of its own input, which would hide the end of that input from
// it.
HANDLE Inheritable(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

// The C runtime takes backslashes literally, except before a quotation mark.
std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : argument) {
        // The backslashes before a quotation mark are doubled and one more escapes the mark: one
        // backslash and a mark become three backslashes and a mark.
        if (character == '"') {
            quoted.append(backslashes + 1, '\\');
        }
        backslashes = character == '\\' ? backslashes + 1 : 0;
        quoted += character;
    }
    // Backslashes at the end are doubled too, or the last would escape the closing mark.
    return quoted.append(backslashes, '\\') + '"';
}

}  // namespace

struct ChildProcess::System {
    OwnedHandle process;
    OwnedHandle toChild;
    OwnedHandle fromChild;
};

ChildProcess::ChildProcess(const std::string& program, const Arguments& arguments) {
    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ' + Quoted(argument);
    }
    Pipe input;
    Pipe output;
    STARTUPINFOA startup{.cb = sizeof startup,
                         .dwFlags = STARTF_USESTDHANDLES,
                         .hStdInput = Inheritable(input.reading.get()),
                         .hStdOutput = Inheritable(output.writing.get()),
                         .hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE))};
    PROCESS_INFORMATION started{};
    Check(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         nullptr, &startup, &started),
          program);
    CloseHandle(started.hThread);
    // The child's ends close with the two Pipe objects when the constructor returns; the child has
    // its own copies. If the parent kept the writing end of the output, ReadByte would never see
    // that output end.
    m_system = std::make_unique<System>(OwnedHandle{started.hProcess}, std::move(input.writing),
                                        std::move(output.reading));
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
    // An object that was moved from owns no process.
    if (m_system != nullptr) {
        Kill();
    }
}

void ChildProcess::WriteLine(const std::string& line) {
    const std::string text = line + '\n';
    DWORD written = 0;
    Check(WriteFile(m_system->toChild.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr),
          "writing to the child process");
}

bool ChildProcess::ReadByte(char& byte) {
    DWORD count = 0;
    return ReadFile(m_system->fromChild.get(), &byte, 1, &count, nullptr) && count == 1;
}

int ChildProcess::Wait() {
    // A child that reads until its input ends would otherwise never leave, and the wait has no
    // time limit.
    m_system->toChild.reset();
    WaitForSingleObject(m_system->process.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(m_system->process.get(), &exitCode);
    return static_cast<int>(exitCode);
}

void ChildProcess::Kill() {
    TerminateProcess(m_system->process.get(), static_cast<UINT>(-1));
    Wait();
}

std::string ThisProgram() {
    char path[MAX_PATH]{};
    Check(GetModuleFileNameA(nullptr, path, MAX_PATH) != 0, "GetModuleFileName");
    return path;
}

}  // namespace valcora::test
