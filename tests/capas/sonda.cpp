// A file of one layer: it includes a header of that layer and, with
// TRELVO_CABECERA_AJENA, a header the layer must not see, which must not
// compile.
#include TRELVO_CABECERA_PROPIA
#ifdef TRELVO_CABECERA_AJENA
#include TRELVO_CABECERA_AJENA
#endif

int Sonda() { return 1; }
