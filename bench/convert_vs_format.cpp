// What `jsonbridge-host convert` costs beside `format` on the same input:
// both run as whole processes, one after the other, several times; the
// report gives each one's median wall time and peak resident memory and the
// ratios convert/format. Inputs are made here (a wide object, a dense array
// of small records of about --mb megabytes) plus the corpus files found.
//
//   jsonbridge-convert-vs-format [--mb N] [--runs N] [--keep DIR]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds = 0;
    long peakKB = 0;
};

// One child process with its output thrown away; its wall time and the
// largest resident set it reached.
Run runTool(const std::string &tool, const char *command, const fs::path &input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string in = input.string();
    char *argv[] = {const_cast<char *>(tool.c_str()), const_cast<char *>(command), in.data(),
                    nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) != 0) {
        std::perror("posix_spawn");
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s %s failed\n", tool.c_str(), command, in.c_str());
        std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void writeWideObject(const fs::path &path, size_t members) {
    std::ofstream out(path);
    out << '{';
    for (size_t i = 0; i < members; ++i) out << (i ? "," : "") << "\"key" << i << "\":" << i;
    out << "}\n";
}

// Records of five members (integer, short string, boolean, real, small
// array): many values per byte, the hard case for a conversion.
void writeDenseRecords(const fs::path &path, size_t megabytes) {
    std::ofstream out(path);
    const size_t target = megabytes * 1000 * 1000;
    size_t written = 1;
    out << '[';
    char record[160];
    for (size_t i = 0; written < target; ++i) {
        const int n =
            std::snprintf(record, sizeof record,
                          "%s{\"id\":%zu,\"n\":\"x%zu\",\"ok\":%s,\"v\":%zu.5,\"t\":[1,2,null]}",
                          i ? "," : "", i, i % 1000, i % 2 ? "false" : "true", i / 2);
        out.write(record, n);
        written += size_t(n);
    }
    out << "]\n";
}

}  // namespace

int main(int argc, char **argv) {
    size_t megabytes = 100;
    int runs = 3;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mb" && i + 1 < argc)
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--mb N] [--runs N] [--keep DIR]\n", argv[0]);
            return 2;
        }
    }
    const std::string tool = JSONBRIDGE_HOST_TOOL;
    const fs::path folder =
        keep.empty() ? fs::temp_directory_path() / ("jbconvert-" + std::to_string(getpid())) : keep;
    fs::create_directories(folder);

    std::vector<fs::path> inputs = {folder / "object-20000.json", folder / "object-200000.json",
                                    folder / ("records-" + std::to_string(megabytes) + "MB.json")};
    if (!fs::exists(inputs[0])) writeWideObject(inputs[0], 20000);
    if (!fs::exists(inputs[1])) writeWideObject(inputs[1], 200000);
    if (!fs::exists(inputs[2])) writeDenseRecords(inputs[2], megabytes);
    for (const char *name : {"citm_catalog.json", "twitter.json", "canada.json"}) {
        const fs::path corpus = fs::path(JSONBRIDGE_CORPUS) / name;
        if (fs::exists(corpus)) inputs.push_back(corpus);
    }

    std::printf("%-26s %10s %10s %10s %10s %8s %8s\n", "input", "format s", "convert s",
                "format MB", "convert MB", "time x", "memory x");
    for (const fs::path &input : inputs) {
        std::vector<double> fTime, cTime, fPeak, cPeak;
        for (int r = 0; r < runs; ++r) {  // alternating, so drift hits both alike
            const Run f = runTool(tool, "format", input);
            const Run c = runTool(tool, "convert", input);
            fTime.push_back(f.seconds);
            cTime.push_back(c.seconds);
            fPeak.push_back(double(f.peakKB) / 1024);
            cPeak.push_back(double(c.peakKB) / 1024);
        }
        const double ft = median(fTime), ct = median(cTime);
        const double fm = median(fPeak), cm = median(cPeak);
        std::printf("%-26s %10.3f %10.3f %10.1f %10.1f %8.2f %8.2f\n",
                    input.filename().string().c_str(), ft, ct, fm, cm, ct / ft, cm / fm);
        std::fflush(stdout);
    }
    if (keep.empty()) fs::remove_all(folder);
    return 0;
}
