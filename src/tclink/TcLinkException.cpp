/*
 * Gives each instance the same message, source and result code, without inner exception.
 */
#include "tclink/TcLinkException.h"

namespace tclink {

TcLinkException::TcLinkException()
    : PersistableException(kResultCode, "An error communicating with an Anviz TC clock occurred.", nullptr,
                           "TcLink") {}

}  // namespace tclink
