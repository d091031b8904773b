// A library of the parent project that logs through OrvixBase.
#ifndef GREETER_H_
#define GREETER_H_

void greet(const char* whom);

#endif  // GREETER_H_
