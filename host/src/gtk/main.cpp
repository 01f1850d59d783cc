// The process reads no arguments and no environment for its behaviour; the graphics
// environment only decides where WebKit paints (core/painting.h).
#include "gtk/app.h"

int main() {
  return velarix::gtk::run();
}
