#pragma once
// An LDPlayer instance configuration file (one flat JSON object): read with bounds on its
// size and nesting, checked against the instance name, and rewritten in LDPlayer's layout.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Far beyond LDPlayer's own files (a few kilobytes, one level of members). The rewrite's
// indentation grows with depth, so both bounds together bound what a rewrite writes.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
constexpr int kMaxConfigDepth = 8;
constexpr std::size_t kMaxRewrittenConfigBytes = 4 * kMaxConfigBytes;

struct InstanceConfig {
    std::string path;
    nlohmann::json object;
};

// The file at `path` when it is JSON within the bounds and names the instance; the reason
// is printed otherwise ("Unable to open file!", "Wrong index file json!", ...).
std::optional<InstanceConfig> read_instance_config(const std::string& path,
                                                   const std::string& name);

// 1 when "basicSettings.adbDebug" is the number 1 or 2, else 0.
int adb_debug_flag(const nlohmann::json& object);
// 1 or 0 from the boolean "basicSettings.rootMode"; -1 when it is missing or no boolean.
int root_flag(const nlohmann::json& object);

// The file's text as LDPlayer writes it: 4-space indents, names in byte order, raw UTF-8,
// CR LF line ends and none after the closing brace.
std::string config_text(const nlohmann::json& object);

// Sets "statusSettings.closeOption" and "basicSettings.adbDebug" to 1 and replaces the file
// in one step. False, with the old file kept, when the new text would exceed
// kMaxRewrittenConfigBytes or cannot be written.
bool write_adb_debug_enabled(InstanceConfig& config);
