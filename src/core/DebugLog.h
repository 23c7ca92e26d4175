#pragma once
// The daily debug logs in the "Debug Logs" folder beside the executable: the
// general log, one log per clock and the screen log. They are written only
// while the clock assignments switch debug logging on ("debug" clock,
// "debuglog" key); files of a family older than 60 days are deleted when
// the family's file of a new day is begun. The files are made readable for
// their owner and group only (0640), and no secret made known reaches them.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Variant.h"

namespace qv {

class DebugLog {
  public:
    static constexpr const char* kFolderName = "Debug Logs";
    static constexpr int kKeepDays = 60;

    enum class Family { Debug, Clock, Screen };

    // Appends "HH:mm:ss - " and the message filled with the values, and CR LF,
    // to "Debug Log - yyyy-mm-dd.log". Failures (folder, file, a message whose
    // place holders do not fit the values) reach the caller.
    template <class... Args>
    static void WriteDebugLog(const std::string& message, const Args&... values) {
        Write(Family::Debug, "", message, {classlib::ToVariant(values)...});
    }
    // The same into "<clock name made safe> Debug Log - yyyy-mm-dd.log".
    template <class... Args>
    static void WriteClockDebugLog(const std::string& clockName, const std::string& message,
                                   const Args&... values) {
        Write(Family::Clock, clockName, message, {classlib::ToVariant(values)...});
    }
    // The same into "Screen Log - yyyy-mm-dd.log", without a line end of its
    // own: the pieces the communications display shows bring theirs.
    template <class... Args>
    static void WriteScreenLog(const std::string& message, const Args&... values) {
        Write(Family::Screen, "", message, {classlib::ToVariant(values)...});
    }

    // With no values the message is written as it stands, so a text shown on
    // the display that holds braces cannot fail the log.
    static void Write(Family family, const std::string& clockName, const std::string& message,
                      const std::vector<classlib::Variant>& values);

    // A PIN, password or passcode the program holds: from now on every log
    // line shows "****" in its place. Empty values are ignored.
    static void AddSecret(const std::string& value);

    // The name with \ / : * ? " < > | each replaced by "_".
    static std::string MakeSafeFileName(const std::string& name);
    // Deletes the files in folder of the family of fileName (the name up to
    // and including its "Log - ") whose date is more than 60 days before today.
    static void PurgeOldLogFiles(const std::string& folder, const std::string& fileName);

    // The folder that holds "Debug Logs": the executable's folder unless one
    // was set (tests set their own; an empty path puts the default back).
    static void SetBaseFolder(std::filesystem::path folder);
    static std::filesystem::path Folder();
};

}  // namespace qv
