// A multiply and an add that a compiler allowed to contract fuses into one
// instruction; the check of the core libraries first finds it here.
float fused_control(float a, float b, float c) {
    return a * b + c;
}
