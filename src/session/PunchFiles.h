#pragma once
// The punch file of a call: naming and opening the next free file of the
// clock and day, the batch import of the file into the clock's database at
// the end of the call, and the purge of punch files older than 60 days.
#include <filesystem>
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class PunchFiles {
  public:
    static constexpr int kLastNumber = 9999;
    static constexpr int kKeepDays = 60;

    // The folder of the clock's punch files: the working folder joined with
    // the clock name.
    static std::filesystem::path ClockFolder(const std::string& clockName);
    // "mmddNNNN.TCD", or ".WHO" for upload type "W".
    static std::string FileName(classlib::OleDate day, int number, const std::string& uploadType);

    // Opens the lowest free file of Globals::ClockName for today, for
    // appending, and sets Globals::TcdFileName, TcdFileNumber, TcdWriter and
    // FileOpened. When all 9999 are used, when it cannot be opened, or when
    // the clock name is no plain folder name, it reports and ends the session.
    static void OpenFile();
    // Imports the punch file into the clock's database with the gauge
    // (BatchImport), then purges the clock's folder. Each failing step is
    // reported and the next one runs.
    static void SendBatchToDatabase();
    // Deletes the ".TCD" files of the folder whose month and day name a date
    // more than 60 days back (a date later in the year counts from last year)
    // and that were last written more than 60 days ago, unless something
    // still needs them: a clock database lists the file as not yet imported,
    // or a marker or note names it. When the folder's own clock database
    // cannot tell, none goes. Files whose names give no date stay. Never fails.
    static void DeleteHistoryFiles(const std::filesystem::path& folder);
};

}  // namespace qv
