// hbxtq: the NUT driver of the HBX-TQ DC UPS module.
//
//   ups.conf:  [dcups]  driver = hbxtq  port = /dev/ttyS0
//   upsdrvctl start dcups   ->   hbxtq -a dcups
//
// Reads its section of $NUT_CONFPATH/ups.conf, works in $NUT_STATEPATH,
// serves $NUT_STATEPATH/hbxtq-SECTION to upsd (all that the framework's),
// and watches the module through the library's public interface like any
// host (the driver's).
#include "hbxtq_driver.h"
#include "nut-framework/ups_driver.h"

int main(int argc, char** argv) {
  return hbxtq_nut::driverMain(argc, argv, hbxtq_nut::hbxtqDriver());
}
