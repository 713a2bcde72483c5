// Entry point of the tolva server.
int main() { return 0; }
