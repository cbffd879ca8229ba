// A file of the platform layer. With TRELVO_INCLUIR_CAPA_SUPERIOR it reaches
// up for the window logic, which must not compile.
#include "winsvc/archivos.h"
#ifdef TRELVO_INCLUIR_CAPA_SUPERIOR
#include "app/mendral.h"
#endif

int Sonda() { return trelvo::TieneComodines("*.txt") ? 1 : 0; }
