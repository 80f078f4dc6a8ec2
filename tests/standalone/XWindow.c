/* Finds the shown top-level window named by its title on the X display and either
   prints its position ("find") or asks it to close the way a window manager
   does, with a WM_DELETE_WINDOW message ("close"), or writes its picture as
   a binary PPM file ("shot TITLE FILE"). Exits 1 when no such
   window appears within five seconds.
   "hold" stands in for the window manager's presence: it creates the
   WM_PROTOCOLS and WM_DELETE_WINDOW atoms (a program looks them up only if
   they exist, and a display without a window manager has none) and keeps the
   display open, so they stay, until it is killed. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static Window findNamed(Display* display, Window parent, const char* title, int depth)
{
    Window root, up, *children = NULL;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        /* The title may be a UTF-8 string, which XFetchName does not read. */
        XTextProperty name;
        if (XGetWMName(display, children[i], &name) && name.value != NULL)
        {
            XWindowAttributes attributes;
            if (name.format == 8 && name.nitems == strlen(title) && memcmp(name.value, title, name.nitems) == 0
                && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name.value);
        }
        if (found == 0 && depth < 3)
            found = findNamed(display, children[i], title, depth + 1);
    }
    if (children != NULL)
        XFree(children);
    return found;
}

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && strcmp(argv[1], "shot") == 0))
    {
        fprintf(stderr, "usage: %s find|close|hold TITLE, or shot TITLE FILE\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "no display\n");
        return 2;
    }
    if (strcmp(argv[1], "hold") == 0)
    {
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XFlush(display);
        for (;;)
            pause();
    }
    Window window = 0;
    for (int tries = 0; tries < 50 && window == 0; ++tries)
    {
        window = findNamed(display, DefaultRootWindow(display), argv[2], 0);
        if (window == 0)
            usleep(100000);
    }
    if (window == 0)
    {
        fprintf(stderr, "no window named %s\n", argv[2]);
        return 1;
    }
    if (strcmp(argv[1], "close") == 0)
    {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    else if (strcmp(argv[1], "shot") == 0)
    {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                                  AllPlanes, ZPixmap);
        FILE* out = fopen(argv[3], "wb");
        if (image == NULL || out == NULL)
        {
            fprintf(stderr, "no picture of the window\n");
            return 1;
        }
        fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const unsigned long pixel = XGetPixel(image, x, y);
                const unsigned char rgb[3] = {(unsigned char)((pixel & image->red_mask) >> 16),
                                              (unsigned char)((pixel & image->green_mask) >> 8),
                                              (unsigned char)(pixel & image->blue_mask)};
                fwrite(rgb, 1, 3, out);
            }
        fclose(out);
        XDestroyImage(image);
    }
    else
    {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        printf("%d %d\n", x, y);
    }
    XCloseDisplay(display);
    return 0;
}
