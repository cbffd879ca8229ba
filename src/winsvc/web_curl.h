// The web client over libcurl: at most 10 redirects, http and https only,
// TLS verified, the environment's proxy variables ignored (only the proxy
// the reader sets is used), proxy credentials passed as given. Time-outs:
// TRELVO_WEB_CONEXION seconds to connect (60), TRELVO_WEB_SIN_PROGRESO
// seconds without a byte moving (30). An answer is read into memory, so its
// size is bounded too: TRELVO_WEB_MAXIMO megabytes (64).
#pragma once

#include "base/web.h"

namespace trelvo {

class WebCurl : public Web {
 public:
  WebCurl();
  std::unique_ptr<PeticionHttp> Crear(std::string_view tipo) override;
};

// The time-out settings, in seconds.
long SegundosDeConexionWeb();
long SegundosSinProgresoWeb();
// The largest answer kept, in bytes.
long long BytesMaximosWeb();

}  // namespace trelvo
