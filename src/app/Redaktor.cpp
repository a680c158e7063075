// The project main file (placeholder until the window is written).
int main() { return 0; }
