#include "app/run.hpp"

int main() { tamri::app::run(); }
