#pragma once
// The punch file of a HandPunch host session. A reader lets go of a record as
// it hands it over, so each punch is put on the disk here before it can wait
// for the clock database (another program holding its lock): a kill or a
// stop during that wait leaves the punch to the start-up recovery, which
// stores what the file holds past its count of records stored. The file is
// registered for that recovery (a marker beside it while the database is
// locked), with the upload type that is not archived again: the punch's line
// is in the archive already. Each row stored counts its record in the row's
// own transaction; a punch put in BADPUNCH.TXT instead takes its line back.
// A punch left to the recovery closes the file: the next one starts another.
#include <cstdint>
#include <string>

#include "records/TransferDatabase.h"

namespace qv {

class RsiPunchFile {
  public:
    RsiPunchFile();

    // What InsertTcdLine keeps each punch in.
    const Transfer::PunchHold& Hold() const { return hold_; }
    // The file punches go to now; empty before the first, and after one was left.
    const std::string& File() const { return file_; }
    // The session ends: a file whose every punch is stored is marked
    // finished, so that no recovery reads it (a database still locked
    // leaves that to the recovery, which finds nothing left to store).
    void Close();

  private:
    void Keep(const std::string& line);
    void Stored();
    void Release();
    void Leave();
    void Start();

    Transfer::PunchHold hold_;
    std::string file_;
    std::string clockName_;
    int32_t records_ = 0;
    int64_t lengthBefore_ = 0;
};

}  // namespace qv
