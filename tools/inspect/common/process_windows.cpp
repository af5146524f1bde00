// process.h on Windows: CreateProcess of this program's own file with
// anonymous pipes, watched by peeking at them (they cannot be polled). The
// worker inherits exactly its handles (STARTUPINFOEX's handle list) and runs
// in a job object of its own that kills what is in it when its last handle
// closes: with kill(), at reap(), and when the batch dies however it dies.
#include "process.h"

#include "run_signals.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The variable that tells a worker which inherited handle is its channel.
constexpr const char* channelVariable = "QUENLAR_BATCH_CHANNEL";

HANDLE workerChannel = INVALID_HANDLE_VALUE;  // in a worker

bool writeAll(HANDLE to, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(to, bytes.data() + done, part, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool processEnded(const Child& child) {
    return child.handle == -1 || WaitForSingleObject(handleOf(child.handle), 0) == WAIT_OBJECT_0;
}

// A job object that kills its processes once its last handle is closed.
HANDLE killingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

bool start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, Child& child,
           std::string& problem) {
    char program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) {
        problem = "cannot find the program's own file";
        return false;
    }
    HANDLE inRead = nullptr, inWrite = nullptr, channelRead = nullptr, channelWrite = nullptr, errorCopy = nullptr;
    auto closeAll = [&] {
        for (HANDLE handle : {inRead, inWrite, channelRead, channelWrite, errorCopy}) {
            if (handle != nullptr) CloseHandle(handle);
        }
    };
    if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&channelRead, &channelWrite, nullptr, 0)) {
        problem = errorText(GetLastError());
        closeAll();
        return false;
    }
    // The child's ends, and our standard error as its standard output and
    // error: inheritable, and named in the handle list, which keeps every
    // other inheritable handle of ours from it.
    std::vector<HANDLE> inherited{inRead, channelWrite};
    const HANDLE ourError = GetStdHandle(STD_ERROR_HANDLE);
    if (ourError != nullptr && ourError != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), ourError, GetCurrentProcess(), &errorCopy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
        inherited.push_back(errorCopy);
    }
    SetHandleInformation(inRead, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(channelWrite, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        problem = errorText(GetLastError());
        closeAll();
        return false;
    }
    std::string commandLine = quoted(program);
    for (const std::string& argument : arguments) commandLine += ' ' + quoted(argument);
    std::vector<std::string> settings = environment;
    settings.push_back(std::string(channelVariable) + "=" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(channelWrite)));
    std::string block = environmentBlock(settings);
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = errorCopy;
    startup.StartupInfo.hStdError = errorCopy;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION started{};
    // Suspended until it is in its job; a process group of its own, so that
    // the console's Ctrl-C is the batch's to pass on.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP;
    const BOOL made = CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, flags, block.data(), nullptr,
                                     &startup.StartupInfo, &started);
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(list);
    CloseHandle(inRead);
    CloseHandle(channelWrite);
    if (errorCopy != nullptr) CloseHandle(errorCopy);
    inRead = channelWrite = errorCopy = nullptr;
    if (!made) {
        problem = errorText(code);
        closeAll();
        return false;
    }
    HANDLE job = killingJob();
    if (job != nullptr && !AssignProcessToJobObject(job, started.hProcess)) {
        CloseHandle(job);
        job = nullptr;  // ended alone then, by TerminateProcess
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    child.handle = valueOf(started.hProcess);
    child.id = started.dwProcessId;
    child.input = valueOf(inWrite);
    child.channel = valueOf(channelRead);
    child.group = job != nullptr ? valueOf(job) : -1;
    return true;
}

bool send(Child& child, const std::string& bytes) { return writeAll(handleOf(child.input), bytes); }

std::vector<std::size_t> waitForAny(const std::vector<const Child*>& children, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < children.size(); ++i) {
            DWORD available = 0;
            if (!PeekNamedPipe(handleOf(children[i]->channel), nullptr, 0, nullptr, &available, nullptr) ||
                available > 0 || processEnded(*children[i])) {
                ready.push_back(i);
            }
        }
        if (!ready.empty() || run_signals::arrived() ||
            (milliseconds >= 0 && std::chrono::steady_clock::now() >= until)) {
            return ready;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool receive(Child& child, std::string& into) {
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(handleOf(child.channel), nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        DWORD got = 0;
        if (!ReadFile(handleOf(child.channel), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0) {
            return false;
        }
        into.append(buffer, got);
    }
}

bool hasEnded(const Child& child) { return processEnded(child); }

void closeInput(Child& child) { closeHandle(child.input); }

void kill(Child& child) {
    if (child.group != -1) {
        TerminateJobObject(handleOf(child.group), 1);
    } else if (child.handle != -1) {
        TerminateProcess(handleOf(child.handle), 1);
    }
}

void stop(const Child&) {}

void resume(const Child&) {}

std::string reap(Child& child) {
    closeHandle(child.input);
    closeHandle(child.channel);
    std::string how = "ended";
    if (child.handle != -1) {
        WaitForSingleObject(handleOf(child.handle), INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(handleOf(child.handle), &code)) how = "exit code " + std::to_string(code);
        closeHandle(child.handle);
    }
    closeHandle(child.group);  // kills what it left in its job
    child = Child{};
    return how;
}

bool takeChannel() {
    const char* value = std::getenv(channelVariable);
    if (value == nullptr || *value == '\0') return false;
    workerChannel = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(value, nullptr, 10)));
    DWORD flags = 0;
    if (!GetHandleInformation(workerChannel, &flags)) return false;
    SetHandleInformation(workerChannel, HANDLE_FLAG_INHERIT, 0);
    _setmode(_fileno(stdin), _O_BINARY);
    return true;
}

bool sendToBatch(const std::string& bytes) { return writeAll(workerChannel, bytes); }

void endWithParent() {
    // The job object ends the worker with the batch. The console's Ctrl-C and
    // Ctrl-Break reach every process on it; the batch ends its workers.
    SetConsoleCtrlHandler([](DWORD event) -> BOOL { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }, TRUE);
}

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
