package org.example.demo;

import java.util.List;
import static java.lang.Math.max;

/**
 * Javadoc with {@link List} and @param tags.
 */
@SuppressWarnings("unchecked")
public final class Sample<T extends Comparable<T>> implements Runnable {
    private static final int LIMIT = 0b1010_1010;
    private final List<T> items;

    public Sample(List<T> items) { this.items = items; }

    @Override
    public void run() {
        var text = """
            a text block "with quotes"
            """;
        for (T item : items) {
            if (item instanceof String s && !s.isEmpty()) System.out.println(s + 'x');
        }
        Runnable r = () -> max(1, LIMIT);
    }
}
