#pragma once

#include <string>
#include <vector>

// What a crash report needs, prepared ahead so the signal handler only copies
// bytes. Each change publishes a new immutable copy.
struct CrashSettings {
    struct LogFile {
        std::string source;
        std::string name;
    };

    std::string product;
    std::string version;
    std::string dumpDirectory;
    std::string additionalInfo; // "label: value\n" lines
    std::vector<LogFile> logFiles;
};
