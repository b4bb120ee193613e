/*
 * Settles the time zone first, then hands the whole run to Application.
 */
#include "app/Application.h"
#include "platform/dataset/LocalTime.h"

int main(int argc, char *argv[])
{
    fb::readLocalTimeZoneOnce();
    return Application::run(argc, argv);
}
