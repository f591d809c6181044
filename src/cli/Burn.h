#pragma once

// `vidorra-cli burn`: a disc folder onto a DVD in a drive, or into a file through a file writer
// ("stdio:FILE"), with the checks, the progress bar and the completion text of the burn
// sequence; and the burn that follows `vidorra-cli build --burn`.

#include "base/LoggingObject.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TVidorraSettings;

namespace cli {

struct BurnRequest {
  std::string folder;               // the disc folder (holding VIDEO_TS) or VIDEO_TS itself
  std::string device;               // "/dev/sr0", "stdio:FILE"; empty: the settings' writer
  std::optional<std::string> speed; // "8x", "Max"; unset: the setting Burn_Speed
  std::string volume;               // empty: the folder's name
  bool noEject = false;
  bool dummy = false;
  bool deleteAfterBurn = false;
  bool listDevices = false;
  bool check = true; // run the disc check first (--no-check skips it)

  bool operator==(const BurnRequest &) const = default;
};

std::string burnUsageText();
// The request, or nullopt with `error` set (a usage error) or `help` set.
std::optional<BurnRequest> parseBurnArguments(const std::vector<std::string> &args, std::string &error, bool &help);

// Runs `vidorra-cli burn`. Exit status: 0 only when the disc was written ("Writing
// successfully completed"), 1 with the completion text otherwise, 130 when interrupted.
int runBurn(const BurnRequest &request);

// The burn after a build: the finished disc folder with the build's settings, its log and its
// inputs (a folder holding one is never deleted). Same exit statuses as runBurn.
int burnBuiltFolder(const std::filesystem::path &folder, const std::string &device, bool deleteAfterBurn,
                    const std::vector<std::filesystem::path> &inputs, TVidorraSettings &settings, TLogEvent log);

} // namespace cli
