// The web reader of [LEERWEB]: one GET, or a POST when data is given, through
// the host application's proxy; a second attempt without proxy when the
// first answer is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/web.h"

namespace trelvo {

// A request object of the first server kind that can be created, with the
// proxy applied when PServProxy is not 0; nullptr when none can be created.
// Failing steps are skipped without a report.
std::unique_ptr<PeticionHttp> CrearOBJXML(Web& web, std::int16_t PServProxy, std::string_view HostPort,
                                          std::string_view ProxyUsuNombre, std::string_view ProxyPASS);

// The whole [LEERWEB] value. direccion: word 2 and datos: word 3, each with
// its parameter references already replaced (nullopt when the word is
// absent; a word 3 makes it a POST). Brackets are removed here. Every step
// that fails calls error with its description (an error entry of the line
// loader) and the next step runs. Returns the answer without its CR LF
// pairs, "" when both attempts failed or the person asked the program to
// end while waiting.
std::string LeerWeb(Web& web, const AjustesProxy& proxy, const std::optional<std::string>& direccion,
                    const std::optional<std::string>& datos, const AtenderEspera& atender,
                    const std::function<void(const std::string& descripcion)>& error);

}  // namespace trelvo
