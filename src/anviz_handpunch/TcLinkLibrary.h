#pragma once
// libtclink.so, loaded once at its first use: from the program's own folder
// (the real folder of /proc/self/exe), else by the dynamic loader's search
// for the bare name. It stays loaded for the rest of the run, since its
// objects may outlive any one caller.
#include <memory>
#include <string>

#include "tclink/ITcLinkConstructors.h"
#include "tclink/TcLinkIdentifiers.h"

namespace qv {

class TcLinkLibrary {
  public:
    static constexpr const char* kFileName = "libtclink.so";

    // False when the library or its factory cannot be found; Error() says why.
    static bool Load();
    static const std::string& Error();
    // Forgets how the last Load went, so that the next use looks again, for
    // a library of that name (tests: a library that is not there).
    static void Forget(const std::string& fileName = kFileName);

    // A new object of the class, as the interface asked for; null when the
    // library is not loaded or the class does not give that interface.
    template <class Interface>
    static std::shared_ptr<Interface> Create(const char* classId) {
        return std::dynamic_pointer_cast<Interface>(CreateObject(classId));
    }
    static std::shared_ptr<tclink::ITcLinkConstructors> Constructors() {
        return Create<tclink::ITcLinkConstructors>(tclink::kTcLinkConstructorsClassId);
    }

  private:
    static std::shared_ptr<tclink::TcLinkObject> CreateObject(const char* classId);
};

}  // namespace qv
