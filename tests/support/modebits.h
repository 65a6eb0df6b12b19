// Makes the calling thread obey file mode bits as an ordinary user does, also
// when the tests run as root: root reads, lists and writes any folder
// whatever its mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that without
// this no folder can be made unreadable and no disk read-only. Only the
// effective set of this thread changes, and it is given back at the end of
// the scope. Where the capabilities cannot be changed nothing happens: a
// test then checks that its folder really is out of reach, and skips if not.
#pragma once

#include <cstring>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ModeBitsObeyed {
public:
    ModeBitsObeyed() {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ModeBitsObeyed() {
        if (changed_)
            syscall(SYS_capset, &header_, saved_);
    }
    ModeBitsObeyed(const ModeBitsObeyed &) = delete;
    ModeBitsObeyed &operator=(const ModeBitsObeyed &) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};
