// The one-definition check's program: it only links (see SKYLARK_ODR_CHECK); it never runs.
int main() { return 0; }
