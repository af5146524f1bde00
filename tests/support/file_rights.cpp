#include "file_rights.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {

namespace {

constexpr int fileRights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// setpriv's names of the same capabilities, each one to be dropped.
constexpr const char* fileRightsDropped = "-dac_override,-dac_read_search,-fowner";

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool readCapabilities(Capabilities& held) { return ::syscall(SYS_capget, &held.header, held.data) == 0; }

unsigned bitOf(int capability) { return 1u << (capability % 32); }

}  // namespace

bool holdsFileRights() {
    Capabilities held;
    if (!readCapabilities(held)) return ::geteuid() == 0;
    return (held.data[CAP_DAC_OVERRIDE / 32].effective & bitOf(CAP_DAC_OVERRIDE)) != 0;
}

bool dropFileRights() {
    if (!holdsFileRights()) return true;
    // Out of the bounding set, so that an exec does not give them back to uid 0 ...
    for (const int right : fileRights) {
        if (::prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) return false;
    }
    // ... and out of the sets this process holds now.
    Capabilities held;
    if (!readCapabilities(held)) return false;
    for (const int right : fileRights) {
        held.data[right / 32].effective &= ~bitOf(right);
        held.data[right / 32].permitted &= ~bitOf(right);
        held.data[right / 32].inheritable &= ~bitOf(right);
    }
    return ::syscall(SYS_capset, &held.header, held.data) == 0 && !holdsFileRights();
}

ProgramRun runWithoutFileRights(const std::string& program, const std::vector<std::string>& args,
                                const ProgramInput& input) {
    if (!holdsFileRights()) return runProgram(program, args, input);
    std::vector<std::string> all = {std::string("--inh-caps=") + fileRightsDropped,
                                    std::string("--bounding-set=") + fileRightsDropped, "--", program};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/usr/bin/setpriv", all, input);
}

}  // namespace testing_support
