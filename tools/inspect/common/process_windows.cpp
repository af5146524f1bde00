// process.h on Windows: CreateProcess of this program's own file with
// anonymous pipes, watched by peeking at them (they cannot be polled).
#include "process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace inspect::process {

namespace {

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// -1 marks a handle as closed, so reap can follow closeInput without closing the same handle
// twice.
void closeHandle(std::intptr_t& value) {
    if (value != -1) CloseHandle(handleOf(value));
    value = -1;
}

std::string errorText(DWORD code) { return "error " + std::to_string(code); }

// One argument as the C runtime's parser reads it back.
std::string quoted(const std::string& argument) {
    // An empty argument needs the quotes, or it would vanish from the command line. Without blanks
    // or quotes the text goes as it is, since its backslashes are then plain characters.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so a run is held back until the next
        // character is known. One backslash before a quote becomes three and the quote, read back
        // as one backslash and a literal quote; before a letter it stays one.
        text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    // A run at the end stands before the closing quote and is doubled, or its last backslash would
    // turn that quote into a character of the argument.
    text.append(backslashes * 2, '\\');
    return text + "\"";
}

// Our environment block with `added` replacing variables of the same names.
std::string environmentBlock(const std::vector<std::string>& added) {
    std::string block;
    char* ours = GetEnvironmentStringsA();
    // The block is a row of zero-terminated strings with an empty one at its end, hence the step
    // of length plus one.
    for (const char* entry = ours; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string text = entry;
        bool replaced = false;
        for (const std::string& setting : added) {
            const std::size_t name = setting.find('=');
            // Windows ignores case in variable names, so "Path=" and "PATH=" are the same one. The
            // '=' is compared as well, which keeps a longer name from matching.
            if (_strnicmp(text.c_str(), setting.c_str(), name + 1) == 0) replaced = true;
        }
        if (!replaced) block += text + '\0';
    }
    if (ours != nullptr) FreeEnvironmentStringsA(ours);
    for (const std::string& setting : added) block += setting + '\0';
    // One more zero after the last string's own ends the block.
    return block + '\0';
}

// The peek takes no data out of the pipe. It fails once the writing end is gone, which is read as
// the child having ended.
bool ended(const Child& child) {
    DWORD available = 0;
    return !PeekNamedPipe(handleOf(child.output), nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace

bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, Child& child,
           std::string& problem) {
    char program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    // A path that does not fit is cut and its length given as the buffer's size, so that value is
    // a failure too.
    if (length == 0 || length >= sizeof program) {
        problem = "cannot find the program's own file";
        return false;
    }
    // Makes both ends of each pipe inheritable at first; the parent's ends lose that again below.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherited, 0)) {
        problem = errorText(GetLastError());
        return false;
    }
    if (!CreatePipe(&outRead, &outWrite, &inherited, 0)) {
        problem = errorText(GetLastError());
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return false;
    }
    // Only the child's ends are inherited.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    // If the child held a copy of inWrite, closing it here would never give the child an end of
    // input.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // Windows passes one string, not a list, and the child splits it again. The program's path
    // comes first as its argument 0 and may contain spaces, so it is quoted as well.
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments) commandLine += ' ' + quoted(argument);
    std::string block = environmentBlock(environment);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below are ignored. The child shares this process's
    // standard error.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const BOOL made = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, block.data(), nullptr,
                                     &startup, &started);
    // Saved before the closes below, which may change the last error.
    const DWORD code = GetLastError();
    // The parent's copies of the child's ends must go: with outWrite open here, the output pipe
    // would not break when the child ends, and `ended` would stay false.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!made) {
        problem = errorText(code);
        CloseHandle(inWrite);
        CloseHandle(outRead);
        return false;
    }
    // Only the process handle is needed later, by kill and reap.
    CloseHandle(started.hThread);
    child.handle = valueOf(started.hProcess);
    child.id = started.dwProcessId;
    child.input = valueOf(inWrite);
    child.output = valueOf(outRead);
    return true;
}

bool send(Child& child, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Pieces of at most 1 MiB keep the size within a DWORD: 2.5 MiB goes as 1, 1 and 0.5 MiB.
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(handleOf(child.input), bytes.data() + done, part, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Looks at the pipes in turn every 2 ms. The time is checked after a look, so 0 milliseconds still
// looks once; a negative time waits until a child is ready.
std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < children.size(); ++i) {
            DWORD available = 0;
            // An ended child counts as ready, so that the caller goes on to receive, which returns
            // false for it.
            if (ended(*children[i]) ||
                (PeekNamedPipe(handleOf(children[i]->output), nullptr, 0, nullptr, &available, nullptr) &&
                 available > 0)) {
                ready.push_back(i);
            }
        }
        if (!ready.empty() || (milliseconds >= 0 && std::chrono::steady_clock::now() >= until)) return ready;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool receive(Child& child, std::string& into) {
    DWORD available = 0;
    if (!PeekNamedPipe(handleOf(child.output), nullptr, 0, nullptr, &available, nullptr)) return false;
    char buffer[65536];
    DWORD got = 0;
    // With nothing available, one byte is asked for, and the read blocks until the child writes or
    // ends. Otherwise it takes what is there, up to the buffer: 300 bytes give 300, 200000 give
    // 65536.
    const DWORD wanted = available == 0 ? 1 : std::min<DWORD>(available, sizeof buffer);
    if (!ReadFile(handleOf(child.output), buffer, wanted, &got, nullptr) || got == 0) return false;
    into.append(buffer, got);
    return true;
}

void closeInput(Child& child) { closeHandle(child.input); }

void kill(Child& child) {
    // The 1 becomes the exit code, so reap then says "exit code 1", the same as for a child that
    // exited with 1 itself.
    if (child.handle != -1) TerminateProcess(handleOf(child.handle), 1);
}

// The pipes are closed before the wait, so a child that waits on either of them can go on and end.
// The wait has no limit: a child that hangs must be killed first.
std::string reap(Child& child) {
    closeHandle(child.input);
    closeHandle(child.output);
    std::string how = "ended";
    if (child.handle != -1) {
        WaitForSingleObject(handleOf(child.handle), INFINITE);
        // Read only after the wait, since a process still running would give the code STILL_ACTIVE
        // (259), and before the handle is closed.
        DWORD code = 0;
        if (GetExitCodeProcess(handleOf(child.handle), &code)) how = "exit code " + std::to_string(code);
        closeHandle(child.handle);
    }
    child = Child{};
    return how;
}

void useBinaryStandardStreams() {
    // In text mode the C runtime turns "\r\n" into "\n" on input, takes Ctrl-Z for the end and
    // writes "\n" as "\r\n", which would change the bytes sent through the pipes. It has to run
    // before the streams are used.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

void endWithParent() {}

bool readStandardInput(std::string& into) {
    char buffer[65536];
    // Reads below stdin's buffer, so bytes that a stdio call had already buffered would be missed
    // here: the two must not be mixed.
    const int got = _read(_fileno(stdin), buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace inspect::process
