// The process reads no arguments and no environment for its behaviour.
#include "gtk/app.h"

int main() {
  return velarix::gtk::run();
}
