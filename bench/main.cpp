// camview-bench: measures what a user waits for and what the program holds in memory, each
// figure beside its reference, and writes the table as JSON.
//   camview-bench [--json FILE] [--only 640x480,...] [--skip decode,fetch,serve,process]
//   camview-bench --write-snapshot WIDTHxHEIGHT FILE   (the snapshot of that size, for djpeg)
#include "bench/benches.h"

#include "bench/snapshot_maker.h"

#include "platform/window/application.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Items are cut at each comma, so "a,,b" gives "a", "", "b", and an empty list gives no items.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) items.push_back(item);
    return items;
}

// Takes the text after "model name: " on the first such line of /proc/cpuinfo, or "unknown
// processor", and adds the online core count, for example "..., 8 cores".
std::string Machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes are checked before anything else, so a child run by ProcessBenches prints
    // its one figure and exits without making snapshots or running the groups.
    if (argc >= 5 && std::strcmp(argv[1], "--memory-child") == 0)
        return MemoryChild(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc >= 3 && std::strcmp(argv[1], "--startup-child") == 0) return StartupChild(std::atof(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "--write-snapshot") == 0) {
        int width = 0, height = 0;
        // The size must parse as WIDTHxHEIGHT with both sides positive; otherwise the exit code is
        // 2.
        if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) return 2;
        const std::vector<std::uint8_t> jpeg = MakeCameraSnapshot(width, height);
        std::ofstream(argv[3], std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        return 0;
    }

    std::string json = "bench/results.json";
    std::vector<std::string> only, skip;
    // Options are read in flag and value pairs; unknown flags are passed over with their value,
    // and a last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--json") == 0) json = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0) only = Split(argv[i + 1]);
        else if (std::strcmp(argv[i], "--skip") == 0) skip = Split(argv[i + 1]);
    }
    auto skipped = [&](const char* group) { return std::find(skip.begin(), skip.end(), group) != skip.end(); };

    // The application object comes first because the full-size, fetch, serve and process groups
    // need it.
    TApplication application(argc, argv);
    application.Initialize();
    const std::vector<Snapshot> snapshots = MakeSnapshots(only);
    std::vector<BenchRow> rows;
    // Any std::exception from a group ends the run with exit code 1, and neither the table nor the
    // JSON is written.
    try {
        if (!skipped("decode")) DecodeBenches(snapshots, rows);
        if (!skipped("fullsize")) FullSizeBenches(snapshots, rows);
        if (!skipped("fetch")) FetchBenches(snapshots, rows);
        if (!skipped("serve")) ServeBenches(rows);
        // /proc/self/exe lets the children run this same program.
        if (!skipped("process")) ProcessBenches("/proc/self/exe", snapshots, rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "camview-bench: %s\n", e.what());
        return 1;
    }
    const std::string machine = Machine();
    std::printf("camview benchmarks on %s\n\n", machine.c_str());
    PrintTable(rows);
    WriteJson(rows, json, machine);
    return 0;
}
