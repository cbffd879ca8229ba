// A library that is no component: it exports neither entry point.
extern "C" long OtraFuncion() { return 0; }
