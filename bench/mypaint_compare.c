/* The reference point for the stroke benchmark: libmypaint's default brush
 * drawing the same path, one begin_atomic / stroke_to / end_atomic per pointer
 * event, on a fixed tiled surface. Prints CPU microseconds per event (run it
 * with OMP_NUM_THREADS=1: one core, as Quillon paints).
 * Usage: mypaint_compare PATHFILE RADIUS [SIZE] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <mypaint-brush.h>
#include <mypaint-fixed-tiled-surface.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: mypaint_compare PATHFILE RADIUS [SIZE]\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "r");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    const float radius = strtof(argv[2], NULL);
    const int size = argc > 3 ? atoi(argv[3]) : 2048;
    int n = 0, cap = 4096;
    float* xy = malloc(sizeof(float) * 2 * cap);
    while (n < cap && fscanf(f, "%f %f", &xy[2 * n], &xy[2 * n + 1]) == 2) ++n;
    fclose(f);

    MyPaintBrush* brush = mypaint_brush_new();
    mypaint_brush_from_defaults(brush);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, logf(radius));
    /* 15 % spacing: a dab every 0.15 radii. */
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_ACTUAL_RADIUS, 1.0f / 0.15f);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_BASIC_RADIUS, 0);
    mypaint_brush_set_base_value(brush, MYPAINT_BRUSH_SETTING_DABS_PER_SECOND, 0);
    MyPaintFixedTiledSurface* tiled = mypaint_fixed_tiled_surface_new(size, size);
    MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(tiled);

    const double t0 = now();
    for (int i = 0; i < n; ++i) {
        MyPaintRectangle roi;
        mypaint_surface_begin_atomic(surface);
        mypaint_brush_stroke_to(brush, surface, xy[2 * i], xy[2 * i + 1], 1.0f, 0, 0, 0.001);
        mypaint_surface_end_atomic(surface, &roi);
    }
    const double t1 = now();
    printf("events %d us_per_event %.3f\n", n, (t1 - t0) * 1e6 / n);
    mypaint_brush_unref(brush);
    mypaint_surface_unref(surface);
    free(xy);
    return 0;
}
