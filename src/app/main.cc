// Placeholder entry until run control lands.
int main() { return 0; }
