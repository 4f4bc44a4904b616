// What /proc tells about this test process and the programs it started: the
// programs of a CGI gateway (children that lead a process group of their
// own), and the process's resident memory.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The children of this process that lead a process group of their own and
// have not ended (zombies left out): the programs the CGI gateway runs. A
// shell that popen or system starts stays in the test's group and is not
// counted.
inline unsigned int RunningPrograms() {
    unsigned int count = 0;
    pid_t const self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = ::readdir(proc)) {
        std::string const name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end while it is read: read as plain bytes, without a
        // stream that would throw.
        std::string text;
        int const fd = ::open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char block[1024];
        ssize_t const got = ::read(fd, block, sizeof block);
        ::close(fd);
        if (got > 0)
            text.assign(block, static_cast<std::size_t>(got));
        // "pid (comm) state ppid pgrp ...": comm may hold blanks and ")".
        std::string::size_type const close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        long parent = 0;
        long group = 0;
        if (!(fields >> state >> parent >> group))
            continue;
        if (parent == self && group == std::stol(name) && state != 'Z')
            ++count;
    }
    ::closedir(proc);
    return count;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when absent.
inline std::size_t StatusKilobytes(std::string const& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoul(line.substr(field.size() + 1));
    return 0;
}

// Starts a new peak of resident memory (VmHWM) from the present one; false
// when the system does not let the process do so.
inline bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}
