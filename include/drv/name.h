/*
 * Names carrying the build's driver name. A source built several times (one
 * library per chip or depth) names its globals NAME(x), which is
 * <driver>x for the build at hand; DRIVER_NAME is the driver name as a
 * string, for messages.
 */
#ifndef DRV_NAME_H
#define DRV_NAME_H

#define DRV_CAT2(a, b) a##b
#define DRV_CAT(a, b) DRV_CAT2(a, b)
#define DRV_STR2(a) #a
#define DRV_STR(a) DRV_STR2(a)

#ifdef DRV_NAME
#define NAME(x) DRV_CAT(DRV_NAME, x)
#define DRIVER_NAME DRV_STR(DRV_NAME)
#endif

#endif
