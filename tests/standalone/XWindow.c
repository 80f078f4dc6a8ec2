/* Finds the shown top-level window named by its title on the X display and either
   prints its position ("find") or asks it to close the way a window manager
   does, with a WM_DELETE_WINDOW message ("close"), or writes its picture as
   a binary PPM file ("shot TITLE FILE"). Exits 1 when no such
   window appears within five seconds.
   Two commands read such a picture and need no display:
     colour FILE X Y [X Y ...]       prints each pixel's colour as "rrggbb"
     box FILE RRGGBB TOL X Y W H     prints "COUNT LEFT TOP WIDTH HEIGHT" of the
                                     pixels in the box whose channels are all
                                     within TOL of the colour ("0 0 0 0 0"
                                     when there are none)
   "hold" stands in for the window manager's presence: it creates the
   WM_PROTOCOLS and WM_DELETE_WINDOW atoms (a program looks them up only if
   they exist, and a display without a window manager has none) and keeps the
   display open, so they stay, until it is killed. */

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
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

typedef struct
{
    int width, height;
    unsigned char* rgb;
} Picture;

/* Reads a binary PPM as "shot" writes it; false when it cannot. */
static int readPicture(const char* path, Picture* picture)
{
    FILE* in = fopen(path, "rb");
    int depth = 0;
    picture->rgb = NULL;
    if (in == NULL)
        return 0;
    const int ok = fscanf(in, "P6 %d %d %d", &picture->width, &picture->height, &depth) == 3 && fgetc(in) == '\n'
                   && depth == 255 && picture->width > 0 && picture->height > 0;
    const size_t size = ok ? (size_t)picture->width * (size_t)picture->height * 3 : 0;
    picture->rgb = ok ? malloc(size) : NULL;
    const int read = picture->rgb != NULL && fread(picture->rgb, 1, size, in) == size;
    fclose(in);
    return read;
}

static const unsigned char* pixelAt(const Picture* picture, int x, int y)
{
    if (x < 0 || y < 0 || x >= picture->width || y >= picture->height)
        return NULL;
    return picture->rgb + ((size_t)y * (size_t)picture->width + (size_t)x) * 3;
}

static int pictureQuery(const Picture* picture, int argc, char** argv)
{
    if (strcmp(argv[1], "colour") == 0 && argc % 2 == 1)
    {
        for (int i = 3; i + 1 < argc; i += 2)
        {
            const unsigned char* p = pixelAt(picture, atoi(argv[i]), atoi(argv[i + 1]));
            if (p == NULL)
            {
                fprintf(stderr, "(%s, %s) is outside the picture\n", argv[i], argv[i + 1]);
                return 1;
            }
            printf("%02x%02x%02x\n", p[0], p[1], p[2]);
        }
        return 0;
    }
    if (strcmp(argv[1], "box") == 0 && argc == 9)
    {
        const long colour = strtol(argv[3], NULL, 16);
        const int target[3] = {(int)(colour >> 16) & 0xff, (int)(colour >> 8) & 0xff, (int)colour & 0xff};
        const int tolerance = atoi(argv[4]), x0 = atoi(argv[5]), y0 = atoi(argv[6]);
        const int x1 = x0 + atoi(argv[7]), y1 = y0 + atoi(argv[8]);
        int count = 0, left = x1, top = y1, right = x0 - 1, bottom = y0 - 1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const unsigned char* p = pixelAt(picture, x, y);
                if (p == NULL || abs(p[0] - target[0]) > tolerance || abs(p[1] - target[1]) > tolerance
                    || abs(p[2] - target[2]) > tolerance)
                    continue;
                ++count;
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
        if (count == 0)
            printf("0 0 0 0 0\n");
        else
            printf("%d %d %d %d %d\n", count, left, top, right - left + 1, bottom - top + 1);
        return 0;
    }
    fprintf(stderr, "usage: %s colour FILE X Y [X Y ...], or box FILE RRGGBB TOL X Y W H\n", argv[0]);
    return 2;
}

static int pictureCommand(int argc, char** argv)
{
    Picture picture;
    if (!readPicture(argv[2], &picture))
    {
        free(picture.rgb);
        fprintf(stderr, "cannot read the picture %s\n", argv[2]);
        return 1;
    }
    const int result = pictureQuery(&picture, argc, argv);
    free(picture.rgb);
    return result;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && (strcmp(argv[1], "colour") == 0 || strcmp(argv[1], "box") == 0))
        return pictureCommand(argc, argv);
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
