// A library without a version record, an ordinal table or a load hook.
extern "C" __attribute__((visibility("default"))) int KrPlainAnswer() {
  return 42;
}
