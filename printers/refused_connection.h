#pragma once

#include <string>

namespace formpad::printers {

// Whether an address of the host answers a connection to its TCP port with
// a refusal: nothing listens there. libcups tries each address of a scheduler and, once every
// one has failed, says only "Host is down" (errno EHOSTDOWN), whatever each
// address answered; a refusal, the usual end of a scheduler that is not
// running, is asked once more here so that it can be told as such. Each
// address gets a tenth of a second.
bool RefusesConnections(const std::string& host, int port);

}  // namespace formpad::printers
