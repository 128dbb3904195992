// Unprivileged: drops the effective user to "nobody" for a scope, so that root runs meet EACCES.
#pragma once

#include <sys/types.h>
#include <unistd.h>

// Root ignores file modes; an effective "nobody" cannot reach into the test bed's private
// directory, which is how a user outside the device's group meets the node.
class Unprivileged {
public:
    Unprivileged() {
        if (geteuid() == 0 && setegid(65534) == 0 && seteuid(65534) == 0)
            dropped_ = true;
    }
    ~Unprivileged() {
        if (dropped_ && (seteuid(0) != 0 || setegid(0) != 0))
            _exit(99);
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    bool dropped_ = false;
};
