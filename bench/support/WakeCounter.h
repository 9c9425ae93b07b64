#pragma once
// Counts the wake-ups of a process's threads from /proc: each voluntary context switch is a
// thread going to sleep, so the growth of the count over a window is the number of times the
// process's threads were woken in it. A thread that ends inside the window loses what it did.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace bench {

class WakeCounter {
public:
    struct Thread {
        std::string name;
        long long switches = 0;  // voluntary context switches
    };
    using Snapshot = std::map<int, Thread>;

    static Snapshot snapshot(pid_t pid) {
        Snapshot threads;
        const std::string base = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(base.c_str());
        if (!dir) return threads;
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string status = readFile(base + "/" + entry->d_name + "/status");
            Thread thread;
            thread.name = field(status, "Name:");
            thread.switches = std::atoll(field(status, "voluntary_ctxt_switches:").c_str());
            if (!thread.name.empty()) threads[std::atoi(entry->d_name)] = thread;
        }
        closedir(dir);
        return threads;
    }

    // Prints the wake-ups per second between two snapshots (leaving out the thread `skip`,
    // the one measuring) with the threads that woke, and returns the rate.
    static double report(const char* what, const Snapshot& before, const Snapshot& after, double seconds,
                         int skip = -1) {
        long long total = 0;
        std::string busy;
        for (const auto& [tid, thread] : after) {
            if (tid == skip) continue;
            const auto earlier = before.find(tid);
            const long long woke = thread.switches - (earlier == before.end() ? 0 : earlier->second.switches);
            if (woke <= 0) continue;
            total += woke;
            busy += " " + thread.name + " " + std::to_string(woke);
        }
        const double rate = double(total) / seconds;
        std::printf("%-34s %6.2f wake-ups/s (%lld in %.0f s, %zu threads)%s%s\n", what, rate, total, seconds,
                    after.size(), busy.empty() ? "" : ":", busy.c_str());
        return rate;
    }

private:
    static std::string readFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return "";
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
        close(fd);
        return text;
    }

    // The value after "key" up to the end of its line, without leading blanks.
    static std::string field(const std::string& status, const std::string& key) {
        std::size_t at = status.find("\n" + key);
        at = at == std::string::npos ? (status.rfind(key, 0) == 0 ? 0 : std::string::npos) : at + 1;
        if (at == std::string::npos) return "";
        std::size_t start = status.find_first_not_of(" \t", at + key.size());
        std::size_t end = status.find('\n', at);
        if (start == std::string::npos || start >= end) return "";
        return status.substr(start, end - start);
    }
};

}  // namespace bench
