// A shared library that loads but is not a PKCS#11 module: it has no
// C_GetFunctionList.
extern "C" __attribute__((visibility("default"))) int velmora_not_a_token_module() { return 0; }
