#pragma once
// The main window's side of fingerprint host mode (its mKx7Host): makes the
// host manager, stores each visit's punches with one Kx7PacketWriter for the
// session and shows its events in the communications window. Destroying it ends hosting; a
// cycle under way keeps the manager alive until it has unwound.
#include <memory>

#include "core/SessionFamilies.h"
#include "fingerprint/frmCZKEM.h"

namespace dao {
class Database;
}

namespace qv {

class Kx7HostManager;
class Kx7PacketWriter;

class Kx7HostSession : public IHostSession {
  public:
    Kx7HostSession();
    ~Kx7HostSession() override;

    void BeginHosting() override;
    void Dispose() override;

    Kx7HostManager& Manager() { return *manager_; }

  private:
    std::shared_ptr<Kx7HostManager> manager_;
    // The clock and company databases, held open while hosting: punches
    // write through the first, and an open connection keeps their journals.
    std::shared_ptr<dao::Database> clockDatabase_;
    std::shared_ptr<dao::Database> companyDatabase_;
    std::shared_ptr<Kx7PacketWriter> writer_;
    // The SDK control is this session's from BeginHosting to Dispose.
    std::unique_ptr<frmCZKEM::Use> use_;
};

}  // namespace qv
